// kelvane-convert: Kelvane's conversions from the command line; see ConvertCommand.
#include "cli/convert_command.h"

int main(int argc, char** argv) { return kelvane::ConvertCommand::Main(argc, argv); }
