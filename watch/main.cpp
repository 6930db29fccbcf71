#include "split_app.h"

using namespace quorin;

// A failed InitInstance ends the program with status 0 before the event loop starts.
int main(int argc, char** argv) {
  CSplitApp app(argc, argv);
  if (!app.InitInstance()) return 0;
  return app.exec();
}
