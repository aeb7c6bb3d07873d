// The automation editor window's frame around the page: the run strip and the one
// decision card, answered with its buttons.

#include "Automations/AutomationTestSupport.h"

#include <QLabel>
#include <QPushButton>

#include "Plugins/Views/PluginActionReviewView.h"
#include "Features/Automations/AutomationEditorView.h"
#include "Features/Automations/WorkflowRunView.h"

namespace kyrozand::testing {
namespace {

// Shows the editor window over the fixture's store and follows one decision card through a run.
// The tests start a workflow, click the card's buttons or answer through the router, let time
// pass, and then read the card, the run strip and the newest history record. The view is built on
// the store, so it is created after the base set-up and destroyed before the base tear-down.
class AutomationEditorViewTest : public AutomationFixture {
protected:
    std::unique_ptr<AutomationEditorView> view;
    int accessOpened = 0;

    void SetUp() override {
        AutomationFixture::SetUp();
        view = std::make_unique<AutomationEditorView>(
            *store, [](QWidget* parent) { return new QWidget(parent); }, [this] { ++accessOpened; });
        view->show();
    }
    void TearDown() override {
        view.reset();
        AutomationFixture::TearDown();
    }

    // Gives null both when no card is showing and when the card has no child of that object name,
    // so a test checks the card before it clicks.
    QPushButton* button(const char* name) const {
        return view->card() != nullptr ? view->card()->findChild<QPushButton*>(QString::fromLatin1(name))
                                       : nullptr;
    }
};

TEST_F(AutomationEditorViewTest, CheckpointCardStopsOrContinuesTheRun) {
    EXPECT_EQ(view->runStrip(), nullptr) << "the header sits right above the editor";
    EXPECT_GE(view->minimumWidth(), 1000);
    EXPECT_GE(view->minimumHeight(), 640);
    view->findChild<QPushButton*>(QStringLiteral("moduleAccess"))->click();
    EXPECT_EQ(accessOpened, 1);

    // Both answers use the same window, so the second pass also proves that the first run left it
    // ready for another card.
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stop" : "continue");
        start(chain({reviewNode("look", "Look it over")}));
        ASSERT_NE(view->card(), nullptr);
        EXPECT_EQ(view->card()->objectName(), QStringLiteral("checkpoint"));
        EXPECT_EQ(view->card()->findChild<QLabel*>(QStringLiteral("checkpointText"))->text(),
                  QStringLiteral("Look it over"));
        ASSERT_NE(view->runStrip(), nullptr);
        button(stop ? "stopWorkflow" : "continueWorkflow")->click();
        pass(std::chrono::milliseconds(300));
        EXPECT_EQ(view->card(), nullptr);
        EXPECT_EQ(view->runStrip(), nullptr);
        EXPECT_EQ(last().phase, stop ? "cancelled" : "completed");
    }
}

TEST_F(AutomationEditorViewTest, ActionReviewTakesTheCardAndAnswersThroughTheRouter) {
    allowBoth();
    start(chain({actionNode("change", "Change it", changeAction()), reviewNode("look", "Look")}));
    pass(std::chrono::milliseconds(200));
    ASSERT_TRUE(store->actionReview().has_value());
    view->refresh();
    // The cast yields null for a checkpoint card, which is how the test tells the two kinds of
    // card apart.
    auto* prompt = qobject_cast<PluginActionReviewView*>(view->card());
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->size(), QSize(520, 320));

    // Set before the approval, so the execute message that follows is answered with success and
    // the run can move on to its checkpoint.
    onExecute = [this](const zand::PluginBusMessage& m) { answer(m.requestID, Phase::succeeded); };
    router.approve(prompt->run().id, clock.now());
    pass(std::chrono::milliseconds(300));
    view->refresh();
    ASSERT_NE(view->card(), nullptr);
    EXPECT_EQ(view->card()->objectName(), QStringLiteral("checkpoint"))
        << "the checkpoint follows the review";
}

} // namespace
} // namespace kyrozand::testing
