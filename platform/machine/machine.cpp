// SPDX-License-Identifier: MIT
#include "platform/machine/machine.h"

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_memory.h"
#include "platform/machine/shutdown.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tandemix::platform {

namespace {

// Per thread, so that machines on different threads run at once.
thread_local Machine* current_machine = nullptr;

// Interrupt handlers live in the BIOS segment: vector n points to F000:n*16.
constexpr std::uint16_t HANDLER_SEGMENT = 0xF000;

[[noreturn]] void area_full(const char* what)
{
    std::fprintf(stderr, "tandemix: the %s area is full\n", what);
    std::abort();
}

} // namespace

Machine::Machine(MachineConfig config, std::unique_ptr<Clock> clock)
    : shutdown_(std::make_unique<Shutdown>(config.host_signals)), config_(config),
      clock_(std::move(clock))
{
    // The cap keeps the DOS area below the display memory: 640 KiB / 16 gives paragraph A000h,
    // where mode 13h memory begins. A smaller configured size lowers the top, a larger one is cut
    // to it.
    std::uint32_t top = std::min<std::uint32_t>(config_.conventional_bytes, 640 * 1024);
    dos_memory_ =
        std::make_unique<DosMemory>(DOS_FIRST_SEGMENT, static_cast<std::uint16_t>(top / 16));
    console_ = std::make_unique<Console>(*shutdown_);
    dos_ = std::make_unique<Dos>(*this);
    set_vector(0x21, [this](Registers& r) { dos_->call(r); });
}

Machine::~Machine()
{
    // Devices go first, while the console, DOS and the clock still exist. Left to member order
    // they would outlive the console and DOS, which are declared after them. This machine also
    // stays the current one until they are gone.
    devices_.clear();
    if (current_machine == this) {
        current_machine = nullptr;
    }
}

// Keeps two records of a vector: the far pointer in the arena, for code that reads the table, and
// the handler in `vectors_`, which is what interrupt() calls. Vector 21h has its entry at 84h and
// points to F000:0210. An empty handler writes 0000:0000. Writing to the table in memory does not
// change what interrupt() runs.
void Machine::set_vector(std::uint8_t number, InterruptHandler handler)
{
    std::uint32_t entry = static_cast<std::uint32_t>(number) * 4u;
    bool installed = static_cast<bool>(handler);
    memory_.write16(entry, installed ? static_cast<std::uint16_t>(number * 16u) : 0);
    memory_.write16(entry + 2, installed ? HANDLER_SEGMENT : 0);
    vectors_[number] = std::move(handler);
}

void Machine::interrupt(std::uint8_t number, Registers& registers)
{
    count_platform_call();
    // Events run before the handler, so that it sees the state they leave behind.
    deliver_at_call();
    if (vectors_[number]) {
        vectors_[number](registers);
    }
}

void Machine::map_port(std::uint16_t port, PortReader reader, PortWriter writer)
{
    ports_[port] = {std::move(reader), std::move(writer)};
}

std::uint8_t Machine::port_in(std::uint16_t port)
{
    count_platform_call();
    deliver_at_call();
    auto found = ports_.find(port);
    // A port mapped without a reader answers as an unmapped one does.
    if (found == ports_.end() || !found->second.first) {
        return 0xFF;
    }
    return found->second.first();
}

void Machine::port_out(std::uint16_t port, std::uint8_t value)
{
    count_platform_call();
    deliver_at_call();
    auto found = ports_.find(port);
    if (found != ports_.end() && found->second.second) {
        found->second.second(value);
    }
}

void Machine::count_platform_call()
{
    // Calls that hardware events make (a driver's DOS reads at interrupt time)
    // are no work of the program's and do not count.
    if (!delivering_) {
        ++platform_calls_;
    }
}

// Looks at the clock on every call, whatever is left of the call budget. From inside an event it
// only polls for shutdown, since a delivery is already under way.
void Machine::deliver_events()
{
    shutdown_->poll();
    if (!delivering_) {
        deliver_due(clock_->peek_ns());
    }
}

void Machine::deliver_at_call()
{
    shutdown_->poll();
    if (delivering_) {
        return;
    }
    std::optional<std::uint64_t> due = events_.next_due_ns();
    if (!due) {
        return; // nothing can come due: no need of the time
    }
    if (clock_->is_virtual()) {
        deliver_due(clock_->peek_ns()); // exact, and free to look at
        return;
    }
    // Skips the look while the next event lies after the last known time and the budget lasts.
    // With a budget of 4, three calls return here and the fourth looks. An event due at or before
    // the last look short-circuits the count and is handled at once.
    if (*due > last_look_ns_ && ++calls_unlooked_ < call_budget_) {
        return;
    }
    std::uint64_t since = last_look_ns_;
    bool budget_spent = calls_unlooked_ >= call_budget_;
    std::uint64_t now = clock_->peek_ns();
    // Only a look that used up the budget measures how long a full one takes, so a look forced by
    // a due event leaves the budget alone. For a budget of 64 calls, 40 us doubles it to 128, 120
    // us halves it to 32, and 50 to 100 us keeps it.
    if (budget_spent) {
        std::uint64_t took = now - since;
        if (took < EVENT_LATENESS_NS / 2) {
            call_budget_ = std::min(call_budget_ * 2, MOST_CALLS_PER_LOOK);
        } else if (took > EVENT_LATENESS_NS) {
            // The floor of 1 matters: a budget of 0 would stay 0 however often it was doubled.
            call_budget_ = std::max<std::uint32_t>(call_budget_ / 2, 1);
        }
    }
    deliver_due(now);
}

void Machine::deliver_due(std::uint64_t now_ns)
{
    // Every look, including one made through read_clock(), starts a new budget.
    last_look_ns_ = now_ns;
    calls_unlooked_ = 0;
    // While this is set, platform calls made by the events themselves neither count nor deliver,
    // which keeps run_due() from being entered again.
    delivering_ = true;
    events_.run_due(now_ns);
    delivering_ = false;
}

std::uint64_t Machine::read_clock()
{
    std::uint64_t now = clock_->read_ns();
    shutdown_->poll();
    if (!delivering_) {
        deliver_due(now);
    }
    return now;
}

SegOff Machine::static_block(const void* key, std::uint16_t size,
                             const std::function<void(std::uint8_t*)>& init)
{
    auto found = statics_.find(key);
    if (found != statics_.end()) {
        // A known key gets its first block back; `size` and `init` are then ignored, so each
        // caller must keep to one size per key.
        return found->second;
    }
    // Paragraph-aligned blocks, so every record starts at offset 0 mod 16.
    std::uint32_t rounded = (static_cast<std::uint32_t>(size) + 15u) & ~15u;
    // `static_top_` never passes SEGMENT_BYTES, so the subtraction cannot wrap. A request of 20
    // bytes takes 32.
    if (rounded > SEGMENT_BYTES - static_top_) {
        area_full("static data");
    }
    SegOff block{STATIC_SEGMENT, static_cast<std::uint16_t>(static_top_)};
    // The space is taken before `init` runs, so `init` may itself ask for blocks under other keys.
    static_top_ += rounded;
    std::uint8_t* bytes = memory_.at(block.segment, block.offset, size);
    std::memset(bytes, 0, size);
    if (init) {
        init(bytes);
    }
    statics_.emplace(key, block);
    return block;
}

// Unlike a static block, the bytes are not cleared: they hold whatever an earlier record left
// there, and the caller must fill them.
SegOff Machine::stack_push(std::uint16_t size)
{
    std::uint32_t rounded = (static_cast<std::uint32_t>(size) + 15u) & ~15u;
    if (rounded > SEGMENT_BYTES - stack_top_) {
        area_full("stack");
    }
    SegOff block{STACK_SEGMENT, static_cast<std::uint16_t>(stack_top_)};
    stack_marks_.push_back(static_cast<std::uint16_t>(stack_top_));
    stack_top_ += rounded;
    return block;
}

void Machine::stack_pop(SegOff block)
{
    // Only the newest block may be released, told by its offset. After pushes of 20 and 5 bytes
    // the blocks lie at 0 and 32 and the top is 48; the one at 32 must go first, which brings the
    // top back to 32.
    if (stack_marks_.empty() || stack_marks_.back() != block.offset) {
        std::fprintf(stderr, "tandemix: stack records released out of order\n");
        std::abort();
    }
    stack_top_ = stack_marks_.back();
    stack_marks_.pop_back();
}

void Machine::end_run()
{
    shutdown_->reset();
    dos_->put_back_directory();
}

Machine::Scope::Scope(Machine& m) : machine_(m), previous_(current_machine)
{
    current_machine = &m;
}

Machine::Scope::~Scope()
{
    if (previous_ != &machine_) {
        machine_.end_run();
    }
    current_machine = previous_;
}

Machine& machine()
{
    // The pointer is per thread, so a thread without a Scope of its own ends here even while
    // another thread runs a machine.
    if (current_machine == nullptr) {
        std::fprintf(stderr, "tandemix: no machine is running\n");
        std::abort();
    }
    return *current_machine;
}

} // namespace tandemix::platform
