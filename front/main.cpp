// The player's entry point. For now it only prints the usage text; playing
// comes with the front end proper.
#include "platform/boot.h"
#include "platform/console.h"

int main(int argc, char** argv)
{
    (void)argv;
    using namespace tandemix::platform;
    auto m = boot_real_machine();
    Machine::Scope scope(*m);
    if (argc < 2) {
        m->console().write("TANDEMIX  FLI player with sound\n");
        m->console().write("TANDEMIX will play a FLI file and Sound File until end of Sound files\n\n");
        m->console().write("Example usage: TANDEMIX space.fli tune.snd \n \n");
    }
    return 0;
}
