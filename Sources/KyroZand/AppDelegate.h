#pragma once

#include <QObject>

namespace kyrozand {

class ShelfController;

// Told by the application when launching has finished and when it is about to
// terminate. At launch it migrates old settings once, then starts the long-lived
// services in a fixed order; at termination it saves and stops them in a fixed order.
// It owns the one panel controller.
class AppDelegate final : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    [[nodiscard]] ShelfController& shelf() const { return *shelf_; }

    void applicationDidFinishLaunching();
    void applicationWillTerminate();

private:
    ShelfController* shelf_;
    bool launched_ = false;
    bool terminated_ = false;
};

} // namespace kyrozand
