#include "app/linklabel.h"

#include <QMouseEvent>

#include "app/effects.h"
#include "app/guard.h"
#include "volume/host.h"

TLinkLabel::TLinkLabel(QWidget* Owner) : QLabel(Owner) {
  QFont f = font();
  f.setUnderline(true);
  setFont(f);
  QPalette blue = palette();
  blue.setColor(QPalette::WindowText, Qt::blue);
  setPalette(blue);
  setCursor(Qt::PointingHandCursor);
  setTextFormat(Qt::PlainText);
}

void TLinkLabel::SetHyperLink(const QString& Value) {
  FHyperLink = Value;
  if (text().isEmpty()) setText(Value);
}

QString TLinkLabel::Prefix(TLinkType Type) {
  switch (Type) {
    case ltfile: return QStringLiteral("file://");
    case ltftp: return QStringLiteral("ftp://");
    case ltgopher: return QStringLiteral("gopher://");
    case lthttp: return QStringLiteral("http://");
    case lthttps: return QStringLiteral("https://");
    case ltmailto: return QStringLiteral("mailto:");
    case ltnews: return QStringLiteral("news:");
    case lttelnet: return QStringLiteral("telnet:");
    case ltwais: return QStringLiteral("wais:");
    case ltNone: break;
  }
  return QString();
}

QString TLinkLabel::Target() const { return Prefix(LinkType) + FHyperLink; }

void TLinkLabel::Click() {
  const QString question = QStringLiteral(
      "起動したアプリケーションによって、復活可能なファイルが上書きされてしまう可能性があります。他のパソコンでWebページを開くことをお勧めします。このままWebページを開きますか？");
  QWidget* form = window();
  if (Effects().MessageBox(form, question, form ? form->windowTitle() : QString(),
                           MB_OKCANCEL | MB_ICONQUESTION) == IDOK)
    Effects().ShellOpen(Target());
}

void TLinkLabel::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() == Qt::LeftButton) {
    RunGuarded("LinkLabelClick", [&] { Click(); }, window());
    Event->accept();
    return;
  }
  QLabel::mousePressEvent(Event);
}
