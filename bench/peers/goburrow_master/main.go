// The terminal's 19-request poll cycle driven by the goburrow/modbus ASCII client, one request
// per interval, for the side-by-side benchmark.
//
//	goburrow_master DEVICE INTERVAL_MS
package main

import (
	"os"
	"strconv"
	"time"

	"github.com/goburrow/modbus"
)

type request struct {
	function, address, quantity uint16
}

// The terminal's poll cycle: function, start address, quantity (the value for function 6).
var cycle = []request{{6, 0, 1}, {4, 104, 17}, {4, 0, 8}, {4, 8, 48}, {4, 56, 48}, {4, 136, 32},
	{4, 168, 48}, {4, 216, 48}, {4, 264, 48}, {4, 312, 32}, {4, 344, 32},
	{3, 34, 48}, {3, 82, 32}, {3, 242, 48}, {3, 290, 32}, {3, 338, 32},
	{3, 370, 32}, {3, 418, 48}, {3, 466, 48}}

func main() {
	ms, err := strconv.Atoi(os.Args[2])
	if err != nil {
		os.Exit(2)
	}
	interval := time.Duration(ms) * time.Millisecond
	handler := modbus.NewASCIIClientHandler(os.Args[1])
	handler.BaudRate = 9600
	handler.DataBits = 8 // a pseudo-terminal keeps 8 data bits whatever it is asked for
	handler.Parity = "N"
	handler.StopBits = 1
	handler.SlaveId = 1
	handler.Timeout = time.Second
	if err := handler.Connect(); err != nil {
		os.Exit(1)
	}
	client := modbus.NewClient(handler)
	due := time.Now()
	for step := 0; ; step = (step + 1) % len(cycle) {
		r := cycle[step]
		switch r.function {
		case 6:
			client.WriteSingleRegister(r.address, r.quantity)
		case 4:
			client.ReadInputRegisters(r.address, r.quantity)
		default:
			client.ReadHoldingRegisters(r.address, r.quantity)
		}
		due = due.Add(interval)
		time.Sleep(time.Until(due))
	}
}
