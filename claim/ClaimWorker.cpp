// zelnor-claim: the release's claim for Zelnor, in a process of its own. Zelnor
// starts it with its own process id, the memory total and a socket on descriptor
// 3; it is not meant to be run by hand.
#include "claim/ClaimProcess.h"

int main(int argc, char* argv[])
{
    return RunClaimWorker(argc, argv);
}
