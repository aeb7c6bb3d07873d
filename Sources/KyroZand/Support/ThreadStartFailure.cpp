#include "Support/ThreadStartFailure.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <system_error>

#include <dlfcn.h>
#include <glib.h>

#include "Support/LibraryFunction.h"

namespace kyrozand::ThreadStartFailure {

namespace {

std::function<void()> steps;
std::terminate_handler previousHandler = nullptr;
bool ending = false;

// The error std::thread reports when no thread can be made.
bool isRefusedThreadStart(const std::exception_ptr& error) {
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error& e) {
        return e.code() == std::errc::resource_unavailable_try_again;
    } catch (...) {
    }
    return false;
}

using DefaultHandler = void (*)(const gchar*, GLogLevelFlags, const gchar*, gpointer);
DefaultHandler glibDefaultHandler = nullptr;

bool onMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

void saveOnce() {
    if (ending)
        return;
    // Once: a step that fails the same way ends the program with what is saved.
    ending = true;
    std::fputs("KyroZand: a thread could not start (the thread limit is reached); saving before "
               "quitting\n",
               stderr);
    std::fflush(stderr);
    if (steps)
        steps();
}

// GLib ends the process (abort) when it cannot make a thread it needs, after saying so
// through its log: the last moment to save. Its own handler, which says it and ends the
// process, comes after the steps. On another thread than the main one, the main thread
// saves and ends the process the same way; this one waits for that.
void onGLibError(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    if (message != nullptr && std::strstr(message, "creating thread") != nullptr) {
        if (onMainThread()) {
            saveOnce();
        } else {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [] {
                    saveOnce();
                    std::abort();
                },
                Qt::QueuedConnection);
            QSemaphore never;
            (void)never.tryAcquire(1, 20000);
        }
    }
    glibDefaultHandler(domain, level, message, nullptr);
}

void onTerminate() {
    if (onMainThread() && isRefusedThreadStart(std::current_exception()))
        saveOnce();
    if (previousHandler != nullptr)
        previousHandler();
    std::abort();
}

} // namespace

void install(std::function<void()> quitSteps) {
    steps = std::move(quitSteps);
    // GLib is not linked but comes with Qt's event loop; without it there is nothing to
    // hook.
    using SetHandler = guint (*)(const gchar*, GLogLevelFlags, GLogFunc, gpointer);
    SetHandler setHandler = nullptr;
    if (void* glib = ::dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
        glib != nullptr && bindLibraryFunction(glib, "g_log_set_handler", setHandler) &&
        bindLibraryFunction(glib, "g_log_default_handler", glibDefaultHandler))
        setHandler("GLib", static_cast<GLogLevelFlags>(G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL), onGLibError,
                   nullptr);
    const std::terminate_handler previous = std::set_terminate(onTerminate);
    if (previous != onTerminate)
        previousHandler = previous;
}

} // namespace kyrozand::ThreadStartFailure
