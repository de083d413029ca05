// tandemix ANIMATION.fli VOICE.voc: the player on a machine in real time.
#include "front/player.h"
#include "platform/host/boot.h"

int main(int argc, char** argv)
{
    auto machine = tandemix::platform::boot_real_machine(
        {}, tandemix::platform::window_title("tandemix", argc > 1 ? argv[1] : nullptr));
    tandemix::platform::Machine::Scope scope(*machine);
    return tandemix::tandemix_main(argc, argv);
}
