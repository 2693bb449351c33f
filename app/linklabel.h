// A label that looks like a hyperlink and opens its address with the desktop after a warning:
// anything the opened program writes to disk may overwrite files that could still be recovered.
#pragma once

#include <QLabel>

enum TLinkType { ltfile, ltftp, ltgopher, lthttp, lthttps, ltmailto, ltnews, lttelnet, ltwais, ltNone };

class TLinkLabel : public QLabel {
  Q_OBJECT
public:
  // Its owner is the form it sits on.
  explicit TLinkLabel(QWidget* Owner);

  TLinkType LinkType = lthttp;
  const QString& HyperLink() const { return FHyperLink; }
  // Stores the address; an empty caption becomes the address.
  void SetHyperLink(const QString& Value);

  // The address opened: the scheme of LinkType followed by HyperLink.
  QString Target() const;
  // The click: the warning, then the address on OK.
  void Click();

  static QString Prefix(TLinkType Type);

protected:
  void mousePressEvent(QMouseEvent* Event) override;

private:
  QString FHyperLink;
};
