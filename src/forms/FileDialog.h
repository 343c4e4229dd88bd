#pragma once
// The open-file dialog behind a small wrapper, so that GUI tests can answer
// it ("next chosen file" or "cancelled") instead of a user.
#include <QString>
#include <memory>
#include <optional>

class QFileDialog;
class QWidget;

namespace aktarim {

class OpenFileDialog {
  public:
    // The dialog ChooseFile shows ("Aç"): Qt's own dialog, in Turkish
    // throughout, also where Qt's translations leave words English (the
    // type "Folder", the column headers) or the system's locale would date
    // the files in English; its columns wide enough for their texts.
    static std::unique_ptr<QFileDialog> Make(QWidget* parent, const QString& folder = {});

    // Asks for an existing file, with no filter and no initial folder.
    // Returns its full path, or nullopt when the dialog was cancelled. A
    // pending next answer is returned without showing anything; in the boxes'
    // test mode (MessageBox::setTestMode) an unanswered dialog is cancelled.
    static std::optional<QString> ChooseFile(QWidget* parent);

    // The answer of the next ChooseFile: a path, or nullopt for "cancelled".
    static void setNextAnswer(std::optional<QString> answer);
    // How many times ChooseFile was called; for tests.
    static int timesAsked();
};

}  // namespace aktarim
