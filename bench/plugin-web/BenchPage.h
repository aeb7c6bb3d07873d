#pragma once

// The page both programs load: a small view as plugins write them.
inline constexpr const char* benchPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Now</title>
<style>body{font:14px system-ui;color:#eee;background:transparent} .row{display:flex;gap:8px}</style>
</head><body>
<div class="row"><b id="count">0</b><span id="label">items</span></div>
<script>
  if (window.kyro) kyro.onState(function (s) { document.getElementById('count').textContent = s.count; });
</script>
</body></html>
)HTML";
