#!/usr/bin/python3
"""Request frames of pymodbus's own framers, as an independent reference.

    pymodbus_frames.py rtu|tcp FUNCTION SLAVE ADDRESS COUNT [VALUE ...]

FUNCTION is 3, 4, 6 or 16. For 6 the single VALUE is written; for 16 the
VALUEs are. TCP frames carry transaction id 0. Prints the frame as lower-case
hexadecimal on one line.
"""
import sys

from pymodbus.factory import ClientDecoder
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.framer.socket_framer import ModbusSocketFramer
from pymodbus.register_read_message import ReadHoldingRegistersRequest, ReadInputRegistersRequest
from pymodbus.register_write_message import WriteMultipleRegistersRequest, WriteSingleRegisterRequest


def main(argv):
    if len(argv) < 6:
        sys.stderr.write(__doc__)
        return 2
    kind, function, slave, address, count = argv[1], int(argv[2]), int(argv[3]), int(argv[4]), int(argv[5])
    values = [int(v, 0) for v in argv[6:]]
    if function == 3:
        request = ReadHoldingRegistersRequest(address, count, unit=slave)
    elif function == 4:
        request = ReadInputRegistersRequest(address, count, unit=slave)
    elif function == 6:
        request = WriteSingleRegisterRequest(address, values[0], unit=slave)
    elif function == 16:
        request = WriteMultipleRegistersRequest(address, values, unit=slave)
    else:
        sys.stderr.write("function %d not supported\n" % function)
        return 2
    request.transaction_id = 0
    framer = ModbusRtuFramer(ClientDecoder()) if kind == "rtu" else ModbusSocketFramer(ClientDecoder())
    print(framer.buildPacket(request).hex())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
