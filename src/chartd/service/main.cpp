#include "chartd/service/CommandLine.h"
#include "chartd/service/ServerProgram.h"

int main(int argc, char* argv[])
{
    return chartd::runServerProgram("chartd", chartd::usageText(), argc, argv);
}
