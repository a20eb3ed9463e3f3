/*
 * Implements the window's modal questions with Qt's standard boxes. Each method builds its dialog
 * on the stack with AParent as owner and runs it with exec. A cancel comes back as an empty
 * optional, so callers can tell it apart from a real answer.
 */
#include "console/dialogs.h"

#include <climits>

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>

namespace orvik::console {

void TQtDialogs::ShowMessage(QWidget* AParent, const QString& AText) {
    QMessageBox box(QMessageBox::Information, QApplication::applicationDisplayName(), AText, QMessageBox::Ok, AParent);
    box.exec();
}

bool TQtDialogs::Confirm(QWidget* AParent, const QString& AText) {
    QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), AText,
                    QMessageBox::Yes | QMessageBox::No, AParent);
    // No is the default button, so pressing Enter answers no.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> TQtDialogs::OpenFile(QWidget* AParent, const TFileFilter& AFilter, const QString& ACurrent) {
    QFileDialog dialog(AParent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A name that does not exist yet may be typed (a target database).
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(AFilter.NameFilter);
    if (!AFilter.DefaultSuffix.isEmpty()) dialog.setDefaultSuffix(AFilter.DefaultSuffix);
    const QFileInfo current(ACurrent);
    // An empty ACurrent keeps the dialog's own start folder. A folder is opened as it is, and a
    // file opens its parent folder, but only when that folder exists.
    if (!ACurrent.isEmpty()) {
        if (current.isDir())
            dialog.setDirectory(current.absoluteFilePath());
        else if (current.absoluteDir().exists())
            dialog.setDirectory(current.absoluteDir());
    }
    // Cancel, or an accept with nothing selected, gives nullopt; otherwise the first selected file
    // as an absolute path.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath();
}

std::optional<int> TQtDialogs::AskNumber(QWidget* AParent, const QString& AText, int ADefault) {
    bool accepted = false;
    // The range is 0 to INT_MAX in steps of 1, so a negative number cannot be entered.
    const int value =
        QInputDialog::getInt(AParent, QApplication::applicationDisplayName(), AText, ADefault, 0, INT_MAX, 1, &accepted);
    if (!accepted) return std::nullopt;
    return value;
}

}  // namespace orvik::console
