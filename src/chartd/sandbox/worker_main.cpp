#include "chartd/sandbox/ReadWorkerProgram.h"

#include <unistd.h>

int main(int argc, char** argv)
{
    // Straight out: nothing at exit may need a system call that the confinement refuses.
    _exit(chartd::runReadWorker(argc, argv));
}
