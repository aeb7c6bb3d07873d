#pragma once

// Forms of a lighting plugin for the form tests: a scene that changes something and
// waits for review, and a read-only temperature that runs at once; and the clicks on
// a form card's buttons.

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "zand/PluginForm.h"
#include "zand/PluginSnapshot.h"

namespace kyrozand::test::form_fixtures {

using namespace zand;
using Style = PluginFormInput::Style;
using Effect = PluginRegisteredAction::Effect;
using Kind = PluginParameter::Kind;

inline PluginRegisteredAction sceneAction(std::optional<double> levelMaximum = 10) {
    return PluginRegisteredAction(
        "setScene", "Set scene",
        PluginValueSchema({PluginParameter("name", Kind::string, true),
                           PluginParameter("level", Kind::number, true, 0, levelMaximum),
                           PluginParameter("count", Kind::number, true),
                           PluginParameter("fade", Kind::boolean, true)}),
        PluginValueSchema(), Effect::localChange, true, 30);
}

inline PluginForm sceneForm(std::string revision = "1", std::optional<double> levelMaximum = 10) {
    return PluginForm("scene", "Living room scene", std::move(revision), sceneAction(levelMaximum),
                      {PluginFormInput("name", "Name", Style::text, PluginValue::string("Evening")),
                       PluginFormInput("level", "Level", Style::slider, PluginValue::number(4)),
                       PluginFormInput("count", "Count", Style::number, PluginValue::number(5)),
                       PluginFormInput("fade", "Fade", Style::toggle, PluginValue::boolean(true))},
                      true);
}

inline PluginForm readForm() {
    return PluginForm("temp", "Temperature", "1",
                      PluginRegisteredAction("readTemp", "Read temperature",
                                             PluginValueSchema({PluginParameter("room", Kind::string, true)}),
                                             PluginValueSchema(), Effect::readOnly, false, 30),
                      {PluginFormInput("room", "Room", Style::choice, PluginValue::string("Hall"),
                                       std::vector<std::string>{"Hall", "Kitchen"})},
                      true);
}

inline PluginSnapshot snapshotWith(std::vector<PluginForm> forms) {
    PluginSnapshot s("Lights", "On", "");
    s.panels =
        std::vector<PluginPanel>{PluginPanel("forms", "Forms", false, {PluginSection("Tip", "Scenes fade.")},
                                             std::nullopt, std::nullopt, std::move(forms))};
    return s;
}

// The child of a form card by object name.
template <class T> T* in(QWidget* card, const char* name) {
    return card->findChild<T*>(QString::fromLatin1(name));
}

// Clicks a visible button of a form card and lets the card follow.
inline void click(QWidget* card, const char* name) {
    QApplication::processEvents();
    auto* button = in<QPushButton>(card, name);
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isVisible()) << name;
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
}

} // namespace kyrozand::test::form_fixtures
