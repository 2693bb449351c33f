/*
 * Resolves each decoder name to the program that runs it and to the limits of one run. Both come
 * from the shared DecoderSetup, which tests and benches may change between runs.
 */
#include "app/flows/decoding/decoderlimits.h"

#include "app/flows/decoding/decoderscratch.h"
#include "app/flows/settings.h"

TDecoderSetup DecoderSetup;

QString DecoderProgram(const std::string& Decoder) {
  if (Decoder == "HTML")
    return DecoderSetup.PageProgram.isEmpty() ? ProgramFolder() + QStringLiteral("/salvadex-page")
                                              : DecoderSetup.PageProgram;
  if (Decoder == "XLS")
    return DecoderSetup.SheetProgram.isEmpty() ? ProgramFolder() + QStringLiteral("/salvadex-sheet")
                                               : DecoderSetup.SheetProgram;
  return DecoderSetup.Program.isEmpty() ? ProgramFolder() + QStringLiteral("/salvadex-decode")
                                        : DecoderSetup.Program;
}

TDecoderLimits DecoderLimitsOf(const std::string& Decoder) {
  TDecoderLimits limits;
  limits.CpuSeconds = DecoderSetup.CpuSeconds;
  limits.DeadlineMs = DecoderSetup.DeadlineMs;
  // PSD, TIF and JPG get the Photoshop memory and HTML the page program's; every other name, WMF
  // and PNG included, gets the drawing memory.
  limits.MemoryBytes = Decoder == "PSD" || Decoder == "TIF" || Decoder == "JPG" ? DecoderSetup.PhotoshopMemory
                       : Decoder == "HTML"                  ? DecoderSetup.PageMemory
                                                            : DecoderSetup.DrawingMemory;
  // Only workbooks get a scratch file; every other decoder keeps ScratchBytes at 0, for which
  // MakeDecoderScratch makes none.
  if (Decoder == "XLS") limits.ScratchBytes = SheetScratchBytes;
  return limits;
}
