// A stand-in for the preview's decoder programs: a shell script that tests write to make the
// program hang, spin, crash or report what it was given.
#pragma once

#include <sys/stat.h>

#include <QString>
#include <QTemporaryDir>

#include <fstream>
#include <string>

#include "app/flows/decoding/picturedecoder.h"

// Writes a shell script of Body into Dir under Name and makes it the decoder program of pictures
// and of workbooks, started afresh for each run (a stand-in knows nothing of standby).
inline void UseDecoderStandIn(const QTemporaryDir& Dir, const QString& Name, const std::string& Body) {
  const QString path = Dir.filePath(Name);
  std::ofstream(path.toStdString()) << "#!/bin/sh\n" << Body << "\n";
  ::chmod(path.toLocal8Bit().constData(), 0755);
  DecoderSetup.Program = path;
  DecoderSetup.SheetProgram = path;
  DecoderSetup.Standby = false;
}
