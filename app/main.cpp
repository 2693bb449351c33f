// Salvadex: finds deleted and lost files and copies them to safety.
#include "app/startup.h"

int main(int argc, char** argv) {
  TApplication app(argc, argv);
  TProgram program;
  program.Start();
  return program.Run();
}
