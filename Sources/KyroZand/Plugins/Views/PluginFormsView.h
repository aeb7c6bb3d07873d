#pragma once

// A panel's forms as form cards, then its sections as read-only text cards, in one
// vertical scroll area.

#include <QWidget>

#include <string>
#include <vector>

#include "zand/PluginSnapshot.h"

class QVBoxLayout;

namespace kyrozand {

class PluginFormHost;
class PluginFormView;

class PluginFormsView final : public QWidget {
    Q_OBJECT
public:
    PluginFormsView(std::string pluginID, std::vector<zand::PluginForm> forms,
                    std::vector<zand::PluginSection> sections, PluginFormHost& host,
                    QWidget* parent = nullptr);

    // A newer panel value: cards of forms with the same id stay (and follow their new
    // value); a form that left takes its card away.
    void setContent(std::vector<zand::PluginForm> forms, std::vector<zand::PluginSection> sections);
    // The host changed (runs moved on): every card looks again.
    void refresh();

    [[nodiscard]] std::vector<PluginFormView*> cards() const;

private:
    void updateSections();

    std::string pluginID_;
    std::vector<zand::PluginSection> sections_;
    PluginFormHost& host_;
    QVBoxLayout* column_ = nullptr;
    std::vector<PluginFormView*> cards_;
    std::vector<QWidget*> sectionCards_;
};

// The stage's entry: the forms of a panel (nothing when the panel has none). The
// stage calls `refresh` on every change of the plugin host.
[[nodiscard]] PluginFormsView* makeFormsView(const zand::PluginPanel& panel, const std::string& pluginID,
                                             PluginFormHost& host, QWidget* parent = nullptr);

} // namespace kyrozand
