#include "app/guard.h"

#include <QString>
#include <exception>
#include <string>

#include "app/effects.h"
#include "volume/host.h"

bool RunGuarded(const char* Where, const std::function<void()>& Body, QWidget* Parent) {
  std::string what;
  try {
    Body();
    return true;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "unknown error";
  }
  // Reporting must not throw either: the loop above us cannot take it. A fault that recurs
  // while its box is up (a repaint behind the box) is only logged.
  static bool Reporting = false;
  try {
    Host().Log(1, std::string("Error in ") + Where + ": " + what);
    if (!Reporting) {
      Reporting = true;
      Effects().MessageBox(Parent, QString::fromStdString(what), QStringLiteral("Salvadex"),
                           MB_OK | MB_ICONERROR);
      Reporting = false;
    }
  } catch (...) {
    Reporting = false;
  }
  return false;
}
