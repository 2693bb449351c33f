// The one picture list of drives, folders and file types that every tree of the program shares
// (DiskandFileImages). Indexes are fixed: 0 a whole disk, 1 a floppy, 2 a fixed drive, 4 a CD,
// 8 a folder the user added, 9 a well-known folder, 10 the user-folders root, 14 a removable
// drive, 16 the recycle folder, 37 a file of unknown type, 78 a group of results; the file-type
// drivers name the others. Pictures added at run time get the next index.
#pragma once

#include <QIcon>
#include <QVector>

class TImageList {
public:
  TImageList();
  // The picture at Index; an empty icon when there is none.
  QIcon Icon(int Index) const;
  int Count() const { return static_cast<int>(Icons.size()); }
  // Appends a picture and returns its index.
  int Add(const QIcon& Picture);

private:
  QVector<QIcon> Icons;
};
