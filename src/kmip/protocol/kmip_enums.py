#!/usr/bin/python3
# Prints, as one JSON object, the values of the KMIP enumerations the service
# declares too, as the python3-pykmip package knows them:
# {"Tags": {"NAME": value, ...}, "Operation": {...}, ...}.
import json
import sys

try:
    from kmip.core import enums
except ImportError as e:
    sys.stderr.write("pykmip is not installed: %s\n" % e)
    sys.exit(3)

out = {}
for name in ("Tags", "Operation", "ObjectType", "CryptographicAlgorithm", "KeyFormatType", "LinkType",
             "RevocationReasonCode", "BlockCipherMode", "State", "KeyCompressionType", "NameType"):
    enum = getattr(enums, name, None)
    if enum is None:
        continue
    out[name] = {member.name: int(member.value) for member in enum}
json.dump(out, sys.stdout, sort_keys=True)
