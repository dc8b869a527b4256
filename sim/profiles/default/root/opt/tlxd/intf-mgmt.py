#!/usr/bin/python
"""The host's management interface as the agent package's interface script
reports it for the entity-MIB data set: one line per address family, in the
form that Python prints a dictionary."""

print("Interface: vmk0")
print("IPv4: {'Netmask': u'255.255.255.0', 'Address': u'192.168.10.67', 'Gateway': u'192.168.10.62'}")
print("IPv6: [{'Address': u'fe80::a236:9fff:fe1c:2e40', 'PrefixLength': 64}, "
      "{'Address': u'2001:db8:10::67', 'PrefixLength': 64}]")
