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
  // Reporting must not throw either: the loop above us cannot take it.
  try {
    Host().Log(1, std::string("Error in ") + Where + ": " + what);
    Effects().MessageBox(Parent, QString::fromStdString(what), QStringLiteral("Salvadex"),
                         MB_OK | MB_ICONERROR);
  } catch (...) {
  }
  return false;
}
