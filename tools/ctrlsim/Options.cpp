/*
 * Turns the command line into an Options value and holds the help text. parseOptions walks the
 * arguments once from left to right, splits off an attached =VALUE and matches the name against a
 * chain of branches that fill in the caller's Options. Plain numbers go through parseNumber, while
 * fault and alarm specifications are handed on whole. The first bad argument ends the walk with
 * false and a message, and since fields are filled in along the way, Options may be partly changed
 * by then.
 */
#include "Options.h"

#include <charconv>
#include <string_view>

namespace ctrlsim {

// The extern declaration in Options.h gives this array external linkage; a const array at
// namespace scope would otherwise be local to this source file. The raw string keeps line breaks
// and backslashes as typed and ends at the first )" pair, so the text must not contain one. Ranges
// and register numbers are written out by hand, so a change to the parser or to the map in
// Plant.cpp must be repeated here.
const char kHelpText[] = R"(Usage: ctrlsim [OPTION]...
A controller simulator: a Modbus ASCII slave that answers like an air-conditioning
controller with 16 units, for the Corvane terminal's demo and tests.

It opens a pseudo-terminal of its own and prints the path of its slave end, the side the
terminal opens, as the first line on stdout (map the terminal's port to it in the [Ports]
section of its configuration file, e.g. COM1=/dev/pts/3, or to the --link path).

Line and address:
  --device PATH   serve on the serial device PATH instead (9600 bit/s, 7N1, raw, no flow
                  control), e.g. over a null-modem cable to the terminal's port; the first
                  line on stdout is then PATH
  --link PATH     also make PATH a symbolic link to the line; removed at exit
  --address N     the slave address to answer, 1 to 255 (default 1); requests to other
                  addresses and broadcasts (address 0) get no reply
  --no-pace       write each reply at once; by default replies leave at the line's pace,
                  9600 bit/s 7N1, 0.9375 ms per character

Values:
  --static        frozen values: input register n holds n, holding register n holds
                  32768 + n (n = 1 to 600); only a write (function 6) changes a value
  --seed N        seed of the moving values and of the random faults (default: from the
                  system; the seed used is printed on stderr)

Faults (repeatable; each acts on replies): --fault KIND[:VALUE][,KEY=VALUE]...
  delay:MS        the reply starts MS ms late (default 500)
  split:MS        a pause of MS ms inside the reply (default 150); at=K puts it after
                  the K-th character sent (default: the middle)
  silent          no reply
  double          the reply sent twice, back to back
  join            the reply held back and sent with the next one, back to back
  noise:N         N random 7-bit bytes around the reply (default 8);
                  side=before|after|both (default before)
  badlrc          the reply's LRC off by one
  exception:CODE  an exception reply with CODE (default 4) instead of the reply
Selectors, for any fault (without one, the fault strikes every reply):
  every=N         every Nth reply the fault is offered (the Nth, the 2Nth, ...)
  p=P             each reply with probability P, 0 to 1 (not together with every=)
  fn=F            only replies to function F; every= then counts these only
Faults combine, e.g. --fault split:300,every=5,fn=3 --fault noise:4,p=0.1

Alarms (repeatable):
  --alarm UNIT@HH:MM[:SS]   at that local time (the next one to come) a new event of
                  type 1 (alarm) on UNIT (1 to 16), and UNIT's bit in the System Alarm
                  word and the alarm bit in its status, until the alarm reset
  --alarm UNIT@+SECONDS     the same, SECONDS after the start
  With --static the alarm is written into the frozen values and the alarm reset gives
  back the words it changed.
  --set in:N=V, --set hold:N=V   input or holding register N (1 to 600) holds V (0 to
                  65535) from the start, e.g. --static --set in:7=0 for a System Alarm word
                  of 0; the moving values write over the input registers they compute

Log:
  --log           one line per request on stdout, flushed at once:
    REQ <frame> slave=<n> fn=<n> [addr=<n> qty=<n> | addr=<n> value=<n>] -> reply <len>
        [exception=<code>] [faults=<kind>[,<kind>]...]
    IGN <frame> reason=malformed|lrc|slave|broadcast
  Fields are separated by one blank. <frame> is the request without CR LF, with bytes
  outside ! to ~ and the backslash written \xHH; addr is the Modbus address (register
  number - 1); qty for functions 3 and 4, value for 6, neither for other functions;
  <len> is the length of the reply frame in characters, before noise, double and join
  (0 when silent); faults lists the faults that struck, in the order of the list above
  (silent, exception, badlrc, double, noise, join, delay, split). Example:
    REQ :01040068001182 slave=1 fn=4 addr=104 qty=17 -> reply 79

Protocol:
  Requests are collected from ':' to CR LF; bytes outside a frame are ignored, a ':'
  starts a frame afresh, hex digits of either case are accepted; replies are in upper
  case. Functions 3 and 4 read 1 to 125 holding or input registers within 1 to 600;
  function 6 writes one holding register and echoes the request. Exception replies: 01
  for any other function, 03 for a quantity outside 1 to 125, 02 for registers outside
  1 to 600. Frames with a bad LRC, malformed frames and frames of functions 3, 4 and 6
  that are not 6 bytes long get no reply. Writing 1 to holding register 1 is the alarm
  reset: it clears the alarms (not with --static).

Moving values (without --static). Registers count from 1; a block of 16 starting at
register a holds unit u (1 to 16) in register a + u - 1. Input registers:
  1 event number, 2 controller (unit 1-16), 6 event type 0-4: a new event every 1 to 5
  minutes; types 3 and 4 put their unit into alarm until the alarm reset.
  3 minute, 4 hour, 5 day of the month, local time.
  7 system alarm word, 8 system status word: bit u-1 set while unit u is in alarm, or
  running (one unit is on standby).
  9-24 cooling ramp (%), 25-40 dehumidification, 41-56 electrical heater 2, 57-72
  electrical heater 1, 73-88 compressor 1, 89-104 fan (0 off, 1 on).
  105 room humidity, 121 room temperature: the mean of the units, in tenths (about 45.0
  %RH and 23.5 degrees C).
  137-152 unit status (0 standby, 1 running, plus 2 in alarm); 153-168 humidifier
  current in hundredths of A.
  In tenths of degrees C or of %RH: 169-184 Seltrix 1 value 2, 185-200 Seltrix 1 value 1,
  201-216 supply air, 217-232 room humidity, 233-248 room temperature, 249-264 actual
  temperature setpoint, 281 shared glycol, 297-312 glycol, 313 shared outdoor, 329-344
  outdoor temperature (following the time of day).
  265-280 compressor 2 (0 off, 1 on); 345-360 freecooling (0 off, 1 start, 2 on, 3 no
  freecooling mode); 361-376 radcooler ramp (%). Other input registers hold 0.
Holding registers:
  Working hours 35-50 heater, 51-66 humidifier, 67-82 compressor 1, 83-98 unit, 499-514
  compressor 2: they grow by one hour per minute of running (a time-lapse), up to 32000.
  Settings in their usual ranges: 99-114 sleep mode reset, 243-258 low pressure delay,
  259-290 humidity warnings, 291-322 temperature warnings, 339-370 integral factors,
  371-402 proportional bands, 419-434 fan speed, 435-450 supply air setpoint, 451-466
  room humidity setpoint, 467-482 room temperature setpoint 1 (tenths), 483-498 room
  temperature setpoint 2. The unit's setpoints steer its simulated room. Other holding
  registers hold 0.

  --help          this text

SIGINT, SIGTERM and SIGHUP end the run cleanly and remove the --link. Exit status: 0
after a signal, 1 when the line cannot be opened or fails, 2 for a bad command line.
)";

namespace {

// Accepts text that is a decimal number from low to high, both included. out is written on success
// alone, so a failed call leaves the caller's variable as it was.
bool parseNumber(std::string_view text, long long low, long long high, long long &out)
{
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars succeeds on a leading run of digits, so the end pointer is checked too: 12x
    // yields 12 with the end on the x and is refused. Empty text, a leading blank or plus sign and
    // a number too large for long long come back as an error code.
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return false;
    out = value;
    return true;
}

} // namespace

// When an option is repeated, a single value is overwritten and the last one wins, while faults,
// alarms and register values are appended in command-line order. Without arguments the result is
// true and the caller's defaults stand.
bool parseOptions(int argc, char **argv, Options &options, std::string &error)
{
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view value;
        bool hasValue = false;
        // Splits at the first equals sign, so later ones stay in the value: --set=in:7=0 becomes
        // --set and in:7=0. The short -h is not split, and -h=1 therefore ends as an unknown
        // option.
        if (const std::size_t eq = arg.find('=');
            arg.starts_with("--") && eq != std::string_view::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        // To be called once per option, as a second call could consume a further argument. An
        // attached value counts even when it is empty, so --seed= does not reach for the next
        // argument.
        auto takeValue = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= argc) {
                error = "option " + std::string(arg) + " needs a value";
                return false;
            }
            // Moving i on keeps the loop from reading the value as an option. The argument is
            // taken as it stands, even with leading dashes: --link --log makes --log the path.
            value = argv[++i];
            return true;
        };
        // Refuses a value attached to a switch, such as --log=1. A stray word, as in --log 1, is
        // caught by the next round of the loop instead, as an unknown option.
        auto noValue = [&]() -> bool {
            if (hasValue)
                error = "option " + std::string(arg) + " takes no value";
            return !hasValue;
        };

        long long number = 0;
        if (arg == "--help" || arg == "-h") {
            if (!noValue())
                return false;
            // Parsing goes on after --help, so a bad argument further along still makes the call
            // fail.
            options.help = true;
        } else if (arg == "--static") {
            if (!noValue())
                return false;
            options.frozen = true;
        } else if (arg == "--no-pace") {
            if (!noValue())
                return false;
            options.pace = false;
        } else if (arg == "--log") {
            if (!noValue())
                return false;
            options.log = true;
        } else if (arg == "--device" || arg == "--link") {
            if (!takeValue())
                return false;
            // Catches --device= as well as an empty argument after --device. An empty
            // Options::device stands for the pseudo-terminal, so an empty path let through would
            // quietly select that.
            if (value.empty()) {
                error = "option " + std::string(arg) + " needs a path";
                return false;
            }
            (arg == "--device" ? options.device : options.link) = value;
        } else if (arg == "--address") {
            if (!takeValue())
                return false;
            if (!parseNumber(value, 1, 255, number)) {
                error = "--address takes a number from 1 to 255";
                return false;
            }
            options.address = static_cast<int>(number);
        } else if (arg == "--seed") {
            if (!takeValue())
                return false;
            if (!parseNumber(value, 0, 0xFFFFFFFFLL, number)) {
                error = "--seed takes a number from 0 to 4294967295";
                return false;
            }
            // The range check keeps the number within 32 bits, so the cast loses nothing. Without
            // --seed the optional stays empty, which the caller can tell apart from a given seed
            // of 0.
            options.seed = static_cast<std::uint32_t>(number);
        } else if (arg == "--fault") {
            if (!takeValue())
                return false;
            std::optional<Fault> fault = parseFault(value, error);
            if (!fault)
                return false;
            options.faults.push_back(*fault);
        } else if (arg == "--alarm") {
            if (!takeValue())
                return false;
            std::optional<ScheduledAlarm> alarm = parseAlarm(value, error);
            if (!alarm)
                return false;
            options.alarms.push_back(*alarm);
        } else if (arg == "--set") {
            if (!takeValue())
                return false;
            Options::RegisterValue set;
            // For in:7=0 the colon is at position 2 and the equals sign at 4, so the space is in,
            // the number is the one character at 3 and the value starts at 5.
            const std::size_t colon = value.find(':');
            const std::size_t eq = value.find('=');
            const std::string_view space = value.substr(0, colon);
            long long reg = 0;
            long long v = 0;
            // The order of these tests matters: the position tests come before the substr calls,
            // since for in=7:0 the length eq - colon - 1 would wrap round to a huge count. An
            // empty number or value, as in in:=5 or in:7=, passes them and is refused by
            // parseNumber.
            if (colon == std::string_view::npos || eq == std::string_view::npos || eq < colon
                || (space != "in" && space != "hold")
                || !parseNumber(value.substr(colon + 1, eq - colon - 1), 1, kRegisterCount, reg)
                || !parseNumber(value.substr(eq + 1), 0, 65535, v)) {
                error = "--set takes in:N=V or hold:N=V, N 1 to 600, V 0 to 65535";
                return false;
            }
            set.space = space == "in" ? Space::Input : Space::Holding;
            set.number = static_cast<int>(reg);
            set.value = static_cast<std::uint16_t>(v);
            options.values.push_back(set);
        } else {
            // Quotes argv[i] rather than arg, so the message shows the argument as typed, with its
            // =VALUE. The index still points at it, because takeValue has not run on this path.
            error = "unknown option " + std::string(argv[i]);
            return false;
        }
    }
    return true;
}

} // namespace ctrlsim
