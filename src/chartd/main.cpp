#include "CommandLine.h"
#include "ServerProgram.h"

int main(int argc, char* argv[])
{
    return chartd::runServerProgram("chartd", chartd::usageText(), argc, argv);
}
