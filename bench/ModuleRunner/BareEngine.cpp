// The reference of the module-run benchmark: a process that starts JavaScriptCore,
// evaluates the script from standard input, calls its `reduce` and writes the
// serialised answer. No lockdown, no request, no checks.

#include <string>

#include <JavaScriptCore/JavaScript.h>
#include <unistd.h>

int main() {
    std::string script;
    char buffer[65536];
    for (ssize_t n; (n = read(STDIN_FILENO, buffer, sizeof buffer)) > 0;)
        script.append(buffer, static_cast<std::size_t>(n));
    script += "\nJSON.stringify(reduce({ count: '41' }, 'greet', {}));";

    JSGlobalContextRef context = JSGlobalContextCreate(nullptr);
    JSStringRef source = JSStringCreateWithUTF8CString(script.c_str());
    JSValueRef exception = nullptr;
    JSValueRef value = JSEvaluateScript(context, source, nullptr, nullptr, 1, &exception);
    if (exception != nullptr || value == nullptr)
        _exit(1);
    JSStringRef text = JSValueToStringCopy(context, value, nullptr);
    std::string out(JSStringGetMaximumUTF8CStringSize(text), '\0');
    out.resize(JSStringGetUTF8CString(text, out.data(), out.size()) - 1);
    (void)write(STDOUT_FILENO, out.data(), out.size());
    _exit(0);
}
