// The result sink of the main window: forwards every addition to the result views.
#pragma once

#include "app/flows/results/resultsink.h"

class TFormFiles;

class TFormFilesSink : public TResultSink, public TResultRows {
public:
  explicit TFormFilesSink(TFormFiles* Files) : Files(Files) {}

  void AddRootNode(TGenericFileSystem* FileSystem, const std::u16string& Name,
                   int32_t ImageIndex) override;
  bool AddSubNode(TGenericFileSystem* FileSystem, const std::u16string& Name,
                  int32_t ImageIndex) override;
  int32_t AddFile2(const std::u16string& GroupName, TFileEntry& Entry) override;

  int32_t RowCount() const override;
  TFileEntry& RowEntry(int32_t Row) override;
  void DeleteRows(const std::vector<int32_t>& Rows) override;
  int32_t UpdateDriveList() override;
  void HideAllFiles() override;
  void HideTypeGroups() override;
  void ShowRow(int32_t Row, bool Shown) override;

  TFormFiles* Files;  // not owned
};
