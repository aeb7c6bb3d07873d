#!/usr/bin/python3
# Seeds a HOME with a plugin installed as the store keeps one: the bundle (SCRIPT as its
# executable, sealed), its copy under KyroZand/Plugins and the index naming it with its
# fingerprint. Usage: seed.py SOURCE_FOLDER HOME (SCRIPT, NAME, WITH, LAUNCH_MODE from the environment).
import hashlib, json, os, shutil, sys, uuid
src, home = sys.argv[1], sys.argv[2]
script = os.environ.get("SCRIPT", "probe.py"); name = os.environ.get("NAME", "Probe")
bundle = os.path.join(home, name + ".app")
shutil.rmtree(bundle, ignore_errors=True)
os.makedirs(bundle + "/Contents/MacOS"); os.makedirs(bundle + "/Contents/Resources/Views")
manifest = {"id": "com.example." + name.lower(), "name": name, "version": "1.0.0", "apiVersion": 1,
            "summary": "Probes its view.", "capabilities": ["Shows its own view"]}
if os.environ.get("LAUNCH_MODE"):
    manifest["launchMode"] = os.environ["LAUNCH_MODE"]
open(bundle + "/Contents/Resources/ZandPlugin.json", "w").write(json.dumps(manifest))
open(bundle + "/Contents/Info.plist", "w").write('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n<dict>\n'
  '<key>CFBundleIdentifier</key><string>' + manifest['id'] + '</string>\n<key>CFBundleExecutable</key><string>probe</string>\n</dict>\n</plist>\n')
shutil.copy(os.path.join(src, script), bundle + "/Contents/MacOS/probe"); os.chmod(bundle + "/Contents/MacOS/probe", 0o755)
# Files the executable imports (WITH: paths separated by spaces) go beside it.
for extra in os.environ.get("WITH", "").split():
    shutil.copy(extra, bundle + "/Contents/MacOS/" + os.path.basename(extra))
if os.path.exists(os.path.join(src, "Views/index.html")):
    shutil.copy(os.path.join(src, "Views/index.html"), bundle + "/Contents/Resources/Views/index.html")
files = []
for root, dirs, names in os.walk(bundle):
    for n in names:
        files.append(os.path.relpath(os.path.join(root, n), bundle))
files.sort()
os.makedirs(bundle + "/Contents/_CodeSignature")
with open(bundle + "/Contents/_CodeSignature/SHA256SUMS", "w") as f:
    for p in files:
        f.write(hashlib.sha256(open(os.path.join(bundle, p), "rb").read()).hexdigest() + "  " + p + "\n")
files.append("Contents/_CodeSignature/SHA256SUMS"); files.sort()
fp = hashlib.sha256()
for p in files:
    fp.update(("/" + p).encode()); fp.update(b"\0")
    fp.update(hashlib.sha256(open(os.path.join(bundle, p), "rb").read()).digest()); fp.update(b"\0")
folder = str(uuid.uuid4()).upper()
plugins = os.path.join(home, ".local/share/KyroZand/Plugins")
os.makedirs(plugins, exist_ok=True)
shutil.copytree(bundle, os.path.join(plugins, folder, "Plugin.app"), symlinks=True)
json.dump([{"manifest": manifest, "folder": folder, "fingerprint": fp.hexdigest(), "enabled": True,
            "hiddenDisplayIDs": [], "compactActivity": False}], open(os.path.join(plugins, "installed-v1.json"), "w"))
print(folder, fp.hexdigest())
