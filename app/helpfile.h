// The help file beside the program: which page answers each help context, and opening it from
// F1 and the Help buttons with a box (in the program's language) when it cannot be shown.
#pragma once

#include <QString>

class QAbstractButton;
class QWidget;

// The page of the help file that explains the subject of Context; empty for a context the help
// has no page for (the viewer then opens the file at its start).
QString HelpTopic(int Context);

// Opens the help file at Context's page through the effects. When the file is missing, or no
// viewer for it could be started, a box over Parent says so and names the file.
void ShowHelpContext(QWidget* Parent, int Context);

// F1 anywhere in Window (its hosted forms too) presses HelpButton, so the key opens the help at
// the context the button opens, by the same handler.
void BindHelpKey(QWidget* Window, QAbstractButton* HelpButton);
