// Qt's own texts in Turkish: the file dialog behind "Değiştir" and the edit
// boxes' context menus.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <memory>

#include "forms/FileDialog.h"
#include "forms/Language.h"

namespace aktarim {
namespace {

TEST(TurkishTranslations, FileDialogAndContextMenusSpeakTurkish) {
    // Installs the translations from the test executable's folder, then checks two groups of Qt's
    // own texts: the standard context menu of a line edit, and the buttons and labels of Qt's
    // widget-based file dialog. Each check fails when a caption still equals its English source
    // text.
    ASSERT_TRUE(InstallTurkishTranslations(QCoreApplication::applicationDirPath()));
    // Installing the translations must also make Turkish the default locale, which the date and
    // type texts of the second test depend on.
    EXPECT_EQ(QLocale().language(), QLocale::Turkish);

    QLineEdit edit(QStringLiteral("metin"));
    edit.selectAll();
    // createStandardContextMenu hands the caller a new menu to own, so unique_ptr deletes it when
    // the test ends.
    const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    // The English captions are kept with their ampersand mnemonics, exactly as an untranslated
    // menu would show them, so an exact string match finds any caption left in English.
    const QStringList english = {"&Undo",  "&Redo",  "Cu&t",      "&Copy",
                                 "&Paste", "Delete", "Select All"};
    int actions = 0;
    for (const QAction* action : menu->actions()) {
        // Separators have no caption, so they are neither counted nor compared.
        if (action->isSeparator()) continue;
        ++actions;
        // The caption before its shortcut.
        const QString caption = action->text().section(QLatin1Char('\t'), 0, 0);
        EXPECT_FALSE(english.contains(caption)) << caption.toStdString();
    }
    // At least six captioned actions must be seen, so that an empty or cut-down menu cannot pass
    // the loop above with nothing compared.
    EXPECT_GE(actions, 6);
    // A second pass removes the ampersands, so a mnemonic on any letter still compares as plain
    // "Kopyala". Separators add empty strings here, which match nothing.
    const QStringList texts = [&] {
        QStringList list;
        for (const QAction* action : menu->actions())
            list << action->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
        return list;
    }();
    // Besides not being English, one known Turkish caption must be present. This catches a menu
    // whose texts come from neither language.
    EXPECT_TRUE(texts.contains(QStringLiteral("Kopyala"))) << texts.join(", ").toStdString();

    QFileDialog dialog(nullptr, QStringLiteral("Aç"));
    // The non-native dialog is required, because only Qt's own dialog has child widgets that
    // findChildren can reach and that Qt's catalogue translates.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QStringList englishDialog = {"&Open",    "Open",       "Cancel",
                                       "Look in:", "File name:", "Files of type:"};
    int seen = 0;
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
        // Buttons without text show no caption to translate, so they are skipped and not counted.
        if (button->text().isEmpty()) continue;
        ++seen;
        EXPECT_FALSE(englishDialog.contains(button->text())) << button->text().toStdString();
    }
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->text().isEmpty()) continue;
        ++seen;
        EXPECT_FALSE(englishDialog.contains(label->text())) << label->text().toStdString();
    }
    // Four captioned buttons and labels are the minimum, so a dialog built without its widgets
    // cannot pass the loops without any comparison.
    EXPECT_GE(seen, 4);
}

// The dialog of "Değiştir" lists a folder as "Klasör" and dates in Turkish
// whatever the system's language, under Turkish headers, in columns wide
// enough for what they show.
TEST(TurkishTranslations, TheOpenDialogListsFilesInTurkish) {
    // The result is not asserted here. If the translations are missing, the Turkish header and
    // type texts checked below fail anyway.
    InstallTurkishTranslations(QCoreApplication::applicationDirPath());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // One folder and one file give exactly two rows, one of each kind, which the checks below rely
    // on.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("yedekler")));
    QFile file(folder.filePath(QStringLiteral("qb400.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The 1500 bytes give the size column a non-zero text whose width is then measured.
    file.write(QByteArray(1500, 'x'));
    // Flushing before setting the time keeps buffered bytes from being written afterwards, which
    // would move the modification time.
    file.flush();
    // A fixed time makes the date text predictable: 5 March 2024 at 08:07 is expected as "5 Mart
    // 2024 08:07".
    const QDateTime march(QDate(2024, 3, 5), QTime(8, 7));
    ASSERT_TRUE(file.setFileTime(march, QFileDevice::FileModificationTime));
    file.close();

    // Builds the dialog through the program's own factory, opened on the temporary folder; the
    // test owns the returned dialog.
    const std::unique_ptr<QFileDialog> dialog = OpenFileDialog::Make(nullptr, folder.path());
    // The file list inside Qt's dialog is found by its object name. A null result means the dialog
    // is not Qt's widget dialog.
    auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(list, nullptr);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    QAbstractItemModel* model = list->model();
    const QModelIndex root = list->rootIndex();
    (void)QTest::qWaitFor([&] { return model->rowCount(root) == 2; }, 5000);
    ASSERT_EQ(model->rowCount(root), 2);

    // The four column headers, in order: name, size, type and modification date.
    const QStringList headers = {"Ad", "Boyut", "Tür", "Değiştirilme tarihi"};
    for (int c = 0; c < headers.size(); ++c)
        EXPECT_EQ(model->headerData(c, Qt::Horizontal).toString(), headers[c]);
    bool sawFolder = false, sawFile = false;
    for (int r = 0; r < 2; ++r) {
        const QString name = model->index(r, 0, root).data().toString();
        const QString type = model->index(r, 2, root).data().toString();
        const QString date = model->index(r, 3, root).data().toString();
        if (name == QStringLiteral("yedekler")) {
            sawFolder = true;
            EXPECT_EQ(type, QStringLiteral("Klasör"));
        } else {
            sawFile = true;
            // The type of a file is built from its extension followed by the Turkish word for
            // file.
            EXPECT_EQ(type, QStringLiteral("txt dosyası"));
            EXPECT_EQ(date, QStringLiteral("5 Mart 2024 08:07"));
        }
        // Each text fits its column.
        for (int c = 1; c < 4; ++c) {
            // Column 0 (the name) is not measured. Size, type and date are measured in the view's
            // own font against the column's width, so a clipped text fails.
            const QString text = model->index(r, c, root).data().toString();
            EXPECT_LE(list->fontMetrics().horizontalAdvance(text), list->columnWidth(c))
                << text.toStdString();
        }
    }
    // Both rows must have been seen; otherwise, for example, two file rows would pass the loop.
    EXPECT_TRUE(sawFolder);
    EXPECT_TRUE(sawFile);
}

}  // namespace
}  // namespace aktarim
