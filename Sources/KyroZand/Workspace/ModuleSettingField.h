#pragma once

// The text field of one declared module setting. It shows the module's current value
// until the user edits it; while it has the keyboard focus the typed text stays as it
// is, and it is handed to the module store when the user presses Return or leaves the
// field, only when it differs from the stored value.

#include <QString>
#include <QWidget>

#include <string>

#include "zand/ModulePackage.h"

class QLineEdit;

namespace kyrozand {

class ModuleStore;

class ModuleSettingField final : public QWidget {
    Q_OBJECT
public:
    ModuleSettingField(ModuleStore& store, std::string moduleID, zand::ModuleSetting setting,
                       const QString& value, QWidget* parent = nullptr);

    // The store published a value; shown unless the user is editing.
    void setValue(const QString& value);
    [[nodiscard]] const QString& value() const { return value_; }
    [[nodiscard]] QString draft() const;
    [[nodiscard]] QLineEdit* field() const { return field_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void commit();

    ModuleStore& store_;
    std::string moduleID_;
    zand::ModuleSetting setting_;
    QString value_;
    QLineEdit* field_;
};

} // namespace kyrozand
