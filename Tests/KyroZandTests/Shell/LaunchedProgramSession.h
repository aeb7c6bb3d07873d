#pragma once

#include <memory>

#include "KyroZandApp.h"
#include "Shell/ShellTestSupport.h"

namespace kyrozand::testing {

// The program launched inside this test process, in an X session of its own.
class LaunchedProgramSession : public OwnX11Session {
protected:
    void SetUp() override {
        OwnX11Session::SetUp();
        if (IsSkipped())
            return;
        app_ = std::make_unique<KyroZandApp>();
        app_->launch();
    }
    void TearDown() override { app_.reset(); }

    std::unique_ptr<KyroZandApp> app_;
};

} // namespace kyrozand::testing
