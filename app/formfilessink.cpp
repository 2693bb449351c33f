#include "app/formfilessink.h"

#include "app/files_lv.h"

void TFormFilesSink::AddRootNode(TGenericFileSystem* FileSystem, const std::u16string& Name,
                                 int32_t ImageIndex) {
  if (Files) Files->AddRootNode(FileSystem, Name, ImageIndex);
}

bool TFormFilesSink::AddSubNode(TGenericFileSystem* FileSystem, const std::u16string& Name,
                                int32_t ImageIndex) {
  return Files && Files->AddSubNode(FileSystem, Name, ImageIndex);
}

int32_t TFormFilesSink::AddFile2(const std::u16string& GroupName, TFileEntry& Entry) {
  return Files ? Files->AddFile2(GroupName, Entry) : 0;
}

int32_t TFormFilesSink::RowCount() const { return Files ? Files->RowCount() : 0; }

TFileEntry& TFormFilesSink::RowEntry(int32_t Row) { return Files->RowEntry(Row); }

void TFormFilesSink::DeleteRows(const std::vector<int32_t>& Rows) {
  if (Files) Files->DeleteRows(Rows);
}

int32_t TFormFilesSink::UpdateDriveList() {
  if (!Files) return 0;
  Files->UpdateDriveList();
  return Files->FilesFoundCount();
}

void TFormFilesSink::HideAllFiles() {
  if (Files) Files->HideAllFiles();
}

void TFormFilesSink::HideTypeGroups() {
  if (Files) Files->HideTypeGroups();
}

void TFormFilesSink::ShowRow(int32_t Row, bool Shown) {
  if (Files) Files->ShowRow(Row, Shown);
}
