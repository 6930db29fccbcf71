/*
 * Sets the application's settings names, desktop entry and interface font, then builds the console
 * document over a request-based seat client and a folder log reader. The application object owns
 * that document and the main window. InitInstance must run after construction: it creates the
 * document first, then the frame that is given the document's pointer.
 */
#include "split_app.h"

#include <QFont>
#include <QFontDatabase>

#include "about_dlg.h"
#include "log_reader.h"
#include "main_frame.h"
#include "split_doc.h"
#include "string_table.h"
#include "watch_request.h"
#include "watch_settings.h"

namespace quorin {

void InitApplicationIdentity() {
  QCoreApplication::setOrganizationName(QString::fromLatin1(kSettingsOrganisation));
  QCoreApplication::setApplicationName(QString::fromLatin1(kSettingsApplication));
  // Ties the windows to the desktop entry quorin-watch.desktop (its name and icon).
  QGuiApplication::setDesktopFileName(QStringLiteral("quorin-watch"));
  // For Korean only, the first installed family in this list is put ahead of the current family,
  // which stays as the fallback. When none is installed, the font is left unchanged.
  if (CurrentUiLanguage() == UiLanguage::Korean) {
    // Prefer a Hangul face for the whole interface when one is installed.
    for (const char* family : {"NanumGothic", "NanumBarunGothic", "Noto Sans CJK KR", "UnDotum"}) {
      if (QFontDatabase::hasFamily(QString::fromLatin1(family))) {
        QFont font = QApplication::font();
        font.setFamilies({QString::fromLatin1(family), font.family()});
        QApplication::setFont(font);
        break;
      }
    }
  }
}

std::unique_ptr<CSplitDoc> CreateConsoleDocument() {
  return std::make_unique<CSplitDoc>(std::make_unique<RequestSeatClient>(), std::make_unique<FolderLogReader>());
}

CSplitApp::CSplitApp(int& argc, char** argv) : QApplication(argc, argv) {}

// Destroys the frame, which was constructed with the document's raw pointer, while the document
// still exists.
CSplitApp::~CSplitApp() {
  mainFrame_.reset();
  document_.reset();
}

bool CSplitApp::InitInstance() {
  InitApplicationIdentity();
  setWindowIcon(ProgramIcon());
  document_ = CreateConsoleDocument();
  mainFrame_ = std::make_unique<CMainFrame>(document_.get());
  mainFrame_->showMaximized();
  return true;
}

}  // namespace quorin
