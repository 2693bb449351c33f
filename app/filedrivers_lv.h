// The file-type tree: where the user chooses which types a search looks for. Its roots are the
// driver categories; under them stands one leaf per listed driver, or, for a driver with
// sub-types, one leaf per sub-type (the driver itself gets no node). Built once from the
// drivers' Selected flags as their constructors set them; the check marks reach the drivers
// only through TFormOptions::SaveFileTypes. The form is never shown on its own: the search
// wizard and the options dialog host it, whichever showed it last.
#pragma once

#include <QWidget>
#include <cstdint>
#include <string>

class QTreeWidget;
class QTreeWidgetItem;
class TFileDrivers;
class TImageList;

// Some category root is checked or mixed.
extern bool TypesChosen;

// One node's record.
struct TFileDriverData {
  int32_t Kind = 0;        // 0 a category root, 1 a file type
  int32_t Id = -1;         // -1 a category; a driver's 1-based index; driver x 100 + sub-type
  std::string Caption;     // category name or the type's Description (code page 932)
  int32_t ImageIndex = -1;
};

class TFormFileDrivers : public QWidget {
  Q_OBJECT
public:
  // Drivers: the registry whose drivers are listed; Images: the shared picture list.
  explicit TFormFileDrivers(TFileDrivers* Drivers, const TImageList* Images = nullptr,
                            QWidget* Parent = nullptr);

  // Adds the type nodes under the category roots (run once, at creation).
  void BuildTree();
  // Some node with this Id (a driver without sub-types) is checked or mixed.
  bool DriverChecked(int32_t Id) const;
  // The node of sub-type SubIndex (1-based) of driver DriverIndex is checked or mixed.
  bool SubDriverChecked(int32_t DriverIndex, int32_t SubIndex) const;
  // Some category root is checked or mixed.
  bool AnySelected() const;
  // 0 every child checked, 2 no child checked or mixed (or no child at all), 1 otherwise.
  static int ChildrenState(const QTreeWidgetItem* Node);

  TFileDrivers* Registry() const { return Drivers; }
  static TFileDriverData DataOf(const QTreeWidgetItem* Node);
  // The node whose Id is Id (first in tree order); null when none.
  QTreeWidgetItem* NodeById(int32_t Id) const;

  void FormShow();
  // A check mark changed: TypesChosen, then everyone who shows buttons for it.
  void vstFileDriversChecked();

  QTreeWidget* vstFileDrivers = nullptr;

  // Category roots: caption and picture, by category.
  static constexpr int RootCount = 6;
  static const char* const RootCaptions[RootCount];
  static const int32_t RootImages[RootCount];

signals:
  // After every change of a check mark (the main window's and the wizard's button set-ups).
  void CheckChanged();

protected:
  void showEvent(QShowEvent* Event) override;

private:
  QTreeWidgetItem* AddNode(QTreeWidgetItem* Parent, const TFileDriverData& Data);

  TFileDrivers* Drivers;
  const TImageList* Images;
  int Building = 0;
};
