#pragma once

#include <QString>

namespace kyrozand::FileManagerReveal {

// Asks the desktop's file manager to show a window with the file selected
// (org.freedesktop.FileManager1.ShowItems on the session bus). The call does not wait
// for the file manager; when there is none, or it answers with an error, the file's
// folder is opened with the desktop's default application instead.
void show(const QString& filePath);

} // namespace kyrozand::FileManagerReveal
