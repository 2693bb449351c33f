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
