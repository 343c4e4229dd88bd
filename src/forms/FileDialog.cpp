/*
 * Shows an open-file dialog in Qt's own widget form, with a proxy model over its file list that
 * gives the size, type, date and column headers in Turkish whatever the system's locale.
 * ChooseFile first looks at one process-wide hook: an answer set by setNextAnswer is returned once
 * and then cleared, and every call is counted for timesAsked. With no answer waiting, the boxes'
 * test mode cancels at once. Otherwise Make builds the dialog, and the chosen path comes back with
 * the platform's separators.
 */
#include "forms/FileDialog.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QSplitter>
#include <QTreeView>

#include "forms/MessageBox.h"

namespace aktarim {
namespace {

// State shared by ChooseFile, setNextAnswer and timesAsked, held in a function-local static that
// is created on first use.
struct Hooks {
    // Outer optional: whether an answer is pending; inner: the path or cancel.
    std::optional<std::optional<QString>> nextAnswer;
    // Counts every ChooseFile call, also those answered by the hook or cancelled in test mode.
    int asked = 0;
};

Hooks& hooks() {
    static Hooks instance;
    return instance;
}

// The columns of Qt's file list.
enum FileColumn { kNameColumn = 0, kSizeColumn, kTypeColumn, kDateColumn, kFileColumns };

// Qt's file model gives the type and the date in the words of the system's
// locale and of Qt's translations; this gives them in Turkish whatever the
// system's language.
class TurkishFileNames final : public QIdentityProxyModel {
  public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Replaces only the display text of the size, type and date columns; every other role, and the
    // name column, pass through unchanged, as does any source model that is not a
    // QFileSystemModel.
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid())
            return QIdentityProxyModel::data(index, role);
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (files == nullptr) return QIdentityProxyModel::data(index, role);
        const QFileInfo info = files->fileInfo(mapToSource(index));
        const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
        switch (index.column()) {
            case kSizeColumn:
                if (info.isDir()) return QString();
                // Sizes use 1024-based units with one decimal in Turkish notation, so a 1536-byte
                // file shows as "1,5 KB".
                return turkish.formattedDataSize(info.size(), 1,
                                                 QLocale::DataSizeTraditionalFormat);
            case kTypeColumn:
                if (info.isDir()) return QStringLiteral("Klasör");
                if (info.suffix().isEmpty()) return QStringLiteral("Dosya");
                // The suffix is the part after the last dot, so "rapor.xlsx" shows as "xlsx
                // dosyası".
                return info.suffix() + QStringLiteral(" dosyası");
            case kDateColumn:
                // Month names come out in Turkish because the date is formatted through the
                // Turkish locale, not through the system's locale.
                return turkish.toString(info.lastModified(), QStringLiteral("d MMMM yyyy HH:mm"));
            default:
                return QIdentityProxyModel::data(index, role);
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
            switch (section) {
                case kNameColumn:
                    return QStringLiteral("Ad");
                case kSizeColumn:
                    return QStringLiteral("Boyut");
                case kTypeColumn:
                    return QStringLiteral("Tür");
                case kDateColumn:
                    return QStringLiteral("Değiştirilme tarihi");
                default:
                    break;
            }
        }
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
};

}  // namespace

std::optional<QString> OpenFileDialog::ChooseFile(QWidget* parent) {
    Hooks& h = hooks();
    ++h.asked;
    // The waiting answer is used once: clearing it makes the next call show the dialog again
    // unless a test sets another answer.
    if (h.nextAnswer) {
        std::optional<QString> answer = *h.nextAnswer;
        h.nextAnswer.reset();
        return answer;
    }
    // Cancelling here keeps a test from blocking on a modal window that no one would answer.
    if (MessageBox::testMode()) return std::nullopt;
    const std::unique_ptr<QFileDialog> dialog = Make(parent);
    // A cancelled dialog and an accepted one with nothing selected both count as cancelled.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    const QString path = dialog->selectedFiles().constFirst();
    if (path.isEmpty()) return std::nullopt;
    // On Windows this turns Qt's forward slashes into backslashes.
    return QDir::toNativeSeparators(path);
}

std::unique_ptr<QFileDialog> OpenFileDialog::Make(QWidget* parent, const QString& folder) {
    auto dialog = std::make_unique<QFileDialog>(parent, QStringLiteral("Aç"), folder);
    // Qt's own dialog, so that its words and columns are ours to set.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setViewMode(QFileDialog::Detail);
    // The proxy is parented to the dialog, so it is destroyed along with it.
    dialog->setProxyModel(new TurkishFileNames(dialog.get()));
    dialog->resize(720, 420);
    // Room for the places on the left ("Bilgisayar") beside the list.
    if (auto* splitter = dialog->findChild<QSplitter*>(QStringLiteral("splitter")))
        splitter->setSizes({150, 570});
    // "splitter" and "treeView" are object names inside Qt's widget dialog; when either is not
    // found, that part keeps Qt's default sizes. The name column takes the spare width, and the
    // other columns fit their contents.
    if (auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = list->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(kNameColumn, QHeaderView::Stretch);
        for (int c = kSizeColumn; c < kFileColumns; ++c)
            header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    }
    return dialog;
}

void OpenFileDialog::setNextAnswer(std::optional<QString> answer) {
    hooks().nextAnswer = std::move(answer);
}

int OpenFileDialog::timesAsked() { return hooks().asked; }

}  // namespace aktarim
