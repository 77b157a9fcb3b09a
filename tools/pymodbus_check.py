#!/usr/bin/python3
"""Compares the requests that devdef_probe builds from the peer test
definitions with pymodbus's own framers (functions 3, 4, 6 and 16, Modbus
RTU and Modbus TCP), and feeds replies built by pymodbus back through the
probe.

    pymodbus_check.py PROBE DEFINITION_FOLDER

Exit status 0 when every case agrees.
"""
import subprocess
import sys

from pymodbus.factory import ClientDecoder, ServerDecoder
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.framer.socket_framer import ModbusSocketFramer
from pymodbus.register_read_message import (ReadHoldingRegistersRequest, ReadHoldingRegistersResponse,
                                            ReadInputRegistersRequest)
from pymodbus.register_write_message import WriteMultipleRegistersRequest, WriteSingleRegisterRequest

SLAVE = 1

# Operation id of the peer definitions -> the same request made by pymodbus.
REQUESTS = {
    1: lambda: ReadHoldingRegistersRequest(0, 2, unit=SLAVE),
    2: lambda: ReadInputRegistersRequest(0x10, 2, unit=SLAVE),
    3: lambda: WriteSingleRegisterRequest(5, 1234, unit=SLAVE),
    4: lambda: WriteMultipleRegistersRequest(8, [1, 2], unit=SLAVE),
}


def framer(kind):
    return ModbusRtuFramer(ClientDecoder()) if kind == "rtu" else ModbusSocketFramer(ClientDecoder())


def probe(probe_path, definition, args):
    return subprocess.run([probe_path, "--def", definition, "--slave", str(SLAVE), "--unit", str(SLAVE)] + args,
                          capture_output=True, text=True, timeout=30)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    probe_path, folder = argv[1], argv[2]
    passed = failed = 0
    for kind, file_name in (("rtu", "PeerMeter_RTU.xml"), ("tcp", "PeerMeter_TCP.xml")):
        definition = folder + "/" + file_name
        for op, make in REQUESTS.items():
            request = make()
            request.transaction_id = 0
            expected = framer(kind).buildPacket(request).hex()
            result = probe(probe_path, definition, ["--op", str(op), "query"])
            words = result.stdout.split()
            got = "".join(words[2:]).lower()
            if result.returncode == 0 and got == expected:
                passed += 1
            else:
                failed += 1
                print("FAIL %s op %d: ours %s pymodbus %s %s" % (kind, op, got, expected, result.stderr.strip()))
        # A reply of pymodbus's server side, judged and decoded by the probe.
        response = ReadHoldingRegistersResponse([0x0100, 0x0101], unit=SLAVE)
        response.transaction_id = 0
        reply_framer = ModbusRtuFramer(ServerDecoder()) if kind == "rtu" else ModbusSocketFramer(ServerDecoder())
        reply = reply_framer.buildPacket(response).hex()
        result = probe(probe_path, definition, ["--op", "1", "reply", reply])
        lines = result.stdout.splitlines()
        if "outcome normal" in lines and "101100 00 256" in lines and "101200 00 257" in lines:
            passed += 1
        else:
            failed += 1
            print("FAIL %s reply %s: %s" % (kind, reply, result.stdout.strip()))
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
