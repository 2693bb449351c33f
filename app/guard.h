// The edge between Qt's event loop and our code: no exception may cross it. Every slot and
// event handler of the forms runs its body through RunGuarded, which logs what escaped and tells
// the user.
#pragma once

#include <functional>

class QWidget;

// Runs Body; an exception that escapes is logged at level 1 and shown in an error box.
// Answers false when one escaped.
bool RunGuarded(const char* Where, const std::function<void()>& Body, QWidget* Parent = nullptr);
