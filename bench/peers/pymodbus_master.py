#!/usr/bin/python3
"""The terminal's 19-request poll cycle driven by pymodbus's serial client with its ASCII
framer, one request per interval, for the side-by-side benchmark.

    pymodbus_master.py DEVICE INTERVAL_MS
"""
import sys
import time

from pymodbus.client import ModbusSerialClient
from pymodbus.transaction import ModbusAsciiFramer

# (function, start address, quantity or value): the terminal's poll cycle.
CYCLE = [(6, 0, 1), (4, 104, 17), (4, 0, 8), (4, 8, 48), (4, 56, 48), (4, 136, 32),
         (4, 168, 48), (4, 216, 48), (4, 264, 48), (4, 312, 32), (4, 344, 32),
         (3, 34, 48), (3, 82, 32), (3, 242, 48), (3, 290, 32), (3, 338, 32),
         (3, 370, 32), (3, 418, 48), (3, 466, 48)]
SLAVE = 1


def main():
    device, interval = sys.argv[1], int(sys.argv[2]) / 1000.0
    # A pseudo-terminal keeps 8 data bits whatever it is asked for.
    client = ModbusSerialClient(device, framer=ModbusAsciiFramer, baudrate=9600, bytesize=8,
                                parity="N", stopbits=1, timeout=1)
    client.connect()
    due = time.monotonic()
    step = 0
    while True:
        function, address, quantity = CYCLE[step]
        if function == 6:
            client.write_register(address, quantity, slave=SLAVE)
        elif function == 4:
            client.read_input_registers(address, quantity, slave=SLAVE)
        else:
            client.read_holding_registers(address, quantity, slave=SLAVE)
        step = (step + 1) % len(CYCLE)
        due += interval
        time.sleep(max(0.0, due - time.monotonic()))


if __name__ == "__main__":
    main()
