// The application object: settings store, document and main window.
#pragma once

#include <QApplication>
#include <memory>

namespace quorin {

class CMainFrame;
class CSplitDoc;

class CSplitApp : public QApplication {
  Q_OBJECT
 public:
  CSplitApp(int& argc, char** argv);
  ~CSplitApp() override;

  // Sets up the settings store, creates the document and the main window and
  // shows it maximised. False when the program should end.
  bool InitInstance();

 private:
  std::unique_ptr<CSplitDoc> document_;
  std::unique_ptr<CMainFrame> mainFrame_;
};

// The document over the real sources: the seat server on the loopback
// address (failures in message boxes) and the log folder.
std::unique_ptr<CSplitDoc> CreateConsoleDocument();

// Settings store names and fonts; shared by the program and its tests.
void InitApplicationIdentity();

}  // namespace quorin
