#!/usr/bin/env python3
"""Writes a SystemSetting.xml for a plant of CHANNELS RS-485 channels with
DEVICES PCS each (addresses 1..DEVICES), based on the bundled sample's
general, contact and alert sections. For measuring the daemon on large
plants; every device is the sample power conditioner, whose definition file
is samples/DeviceXML/KestrelWorks_KW-PCS10.xml (copy the folder into the
root's DeviceXML folder, as tools/measure_daemon.sh does).

Usage: tools/make_plant.py CHANNELS DEVICES > SystemSetting.xml
"""
import re
import sys
from pathlib import Path


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    channels = int(sys.argv[1])
    devices = int(sys.argv[2])
    if not 1 <= channels <= 4 or not 1 <= devices <= 31:
        sys.stderr.write("make_plant.py: 1-4 channels of 1-31 devices\n")
        return 2
    sample = (Path(__file__).resolve().parent.parent / "samples" / "SystemSetting.xml").read_text()

    pcs = []
    addresses = {}
    device_id = 0
    for channel in range(1, channels + 1):
        addresses[channel] = []
        for address in range(1, devices + 1):
            device_id += 1
            name = "PCS-%d-%02d" % (channel, address)
            pcs.append(
                '      <pcs pcsName="%s" manufacturer="Kestrel Works" model="KW-PCS10" serial="S%d%02d">\n'
                "        <pcsGeneral>\n"
                "          <rs485Interface>%d</rs485Interface>\n"
                "          <communicationAddress>%d</communicationAddress>\n"
                "          <timeout>1000</timeout>\n"
                "          <rs485Mode>0</rs485Mode>\n"
                "          <ExpressionNo>0</ExpressionNo>\n"
                "          <delimiterType>0</delimiterType>\n"
                "          <delimiterBytes>0</delimiterBytes>\n"
                "          <ratedOutput>49.5</ratedOutput>\n"
                "          <conversionEfficiency>95</conversionEfficiency>\n"
                "          <numberOfMpptIC>4</numberOfMpptIC>\n"
                "          <solarBatteryPower>60.0</solarBatteryPower>\n"
                "        </pcsGeneral>\n"
                "      </pcs>\n" % (name, channel, address, channel, address))
            addresses[channel].append(
                '        <address no="%d">\n'
                "          <deviceId>%d</deviceId>\n"
                "          <deviceName>%s</deviceName>\n"
                "          <errorWaitingTime>60</errorWaitingTime>\n"
                "          <type>PCS</type>\n"
                "          <manufacturer>Kestrel Works</manufacturer>\n"
                "          <model>KW-PCS10</model>\n"
                "          <deviceSettingFile>KestrelWorks_KW-PCS10</deviceSettingFile>\n"
                "          <databit>8</databit>\n"
                "          <stopbit>1</stopbit>\n"
                "          <parity>0</parity>\n"
                "          <comInterval>0</comInterval>\n"
                "          <comEnabled>1</comEnabled>\n"
                "        </address>\n" % (address, device_id, name))

    device_list = "  <deviceList>\n    <pcsList>\n" + "".join(pcs) + "    </pcsList>\n  </deviceList>\n"
    channel_list = '  <channelList maxDeviceId="%d">\n' % device_id
    for channel in range(1, channels + 1):
        channel_list += ('    <channel no="%d">\n      <baudRate>3</baudRate>\n'
                         "      <receptionInterval>60</receptionInterval>\n      <addressList>\n" % channel)
        channel_list += "".join(addresses[channel])
        channel_list += "      </addressList>\n    </channel>\n"
    channel_list += "  </channelList>\n"

    text = re.sub(r"  <deviceList>.*?</deviceList>\n", lambda _: device_list, sample, flags=re.S)
    text = re.sub(r"  <channelList.*?</channelList>\n", lambda _: channel_list, text, flags=re.S)
    text = re.sub(r"<!--.*?-->\n", "", text, flags=re.S)
    sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
