/*
 * Opens the desktop's save dialog without blocking, starting in the documents folder, and hands
 * the chosen path, or nothing when the person cancels, to the callback once the dialog finishes.
 * The dialog deletes itself when it closes, so nothing here keeps it.
 */
#include "qt/QtFileSaveService.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace qn::qt {

void QtFileSaveService::choose(const std::string& title, const std::string& suggestedName,
                               const std::string& filter, Chosen chosen) {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // No documents folder, or one that does not exist: the dialog starts in the home folder.
  if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
  QWidget* parent = parent_ ? parent_.data() : QApplication::activeWindow();
  auto* dialog = new QFileDialog(parent, QString::fromStdString(title),
                                 QDir(folder).filePath(QString::fromStdString(suggestedName)),
                                 QString::fromStdString(filter));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  // The suggested name's suffix is added to a typed name that has none: "notes.txt" makes a typed
  // "draft" save as "draft.txt".
  dialog->setDefaultSuffix(QFileInfo(QString::fromStdString(suggestedName)).suffix());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(dialog, &QDialog::finished, dialog,
                   [dialog, chosen = std::move(chosen)](int result) {
                     const QStringList files = dialog->selectedFiles();
                     if (result != QDialog::Accepted || files.isEmpty())
                       chosen(std::nullopt);
                     else
                       chosen(std::filesystem::path(files.front().toStdString()));
                   });
  // Returns at once; the callback runs later, from the finished signal.
  dialog->open();
}

}  // namespace qn::qt
