// The window's modal questions behind a small interface, so that a test can
// answer them without a user.
#pragma once

#include <optional>

#include <QString>

class QWidget;

namespace orvik::console {

// A file picker: name filter and default suffix as QFileDialog takes them.
struct TFileFilter {
    QString NameFilter;
    QString DefaultSuffix;
};

class IConsoleDialogs {
public:
    virtual ~IConsoleDialogs() = default;
    // A plain information box with ATEXT.
    virtual void ShowMessage(QWidget* AParent, const QString& AText) = 0;
    // A yes/no question; true for yes.
    virtual bool Confirm(QWidget* AParent, const QString& AText) = 0;
    // A file-open dialog; the chosen file's full path, or nothing when the
    // user cancels. ACURRENT is the box's current text (its folder is shown
    // first when it exists).
    virtual std::optional<QString> OpenFile(QWidget* AParent, const TFileFilter& AFilter, const QString& ACurrent) = 0;
    // A whole number of 0 or more, ADEFAULT offered; nothing when the user
    // cancels.
    virtual std::optional<int> AskNumber(QWidget* AParent, const QString& AText, int ADefault) = 0;
};

// The real boxes and dialogs.
class TQtDialogs final : public IConsoleDialogs {
public:
    void ShowMessage(QWidget* AParent, const QString& AText) override;
    bool Confirm(QWidget* AParent, const QString& AText) override;
    std::optional<QString> OpenFile(QWidget* AParent, const TFileFilter& AFilter, const QString& ACurrent) override;
    std::optional<int> AskNumber(QWidget* AParent, const QString& AText, int ADefault) override;
};

}  // namespace orvik::console
