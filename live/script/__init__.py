# Tiklo's control surface for Ableton Live.
#
# Live loads this folder from "<User Library>/Remote Scripts/Tiklo" and calls create_instance once the user
# picks "Tiklo" as a control surface. The surface listens on 127.0.0.1:9927 for the Tiklo program and puts
# the tracks it sends into the open Live Set.
#
# The program reads the version from the line below; keep it on one line, in this form.
VERSION = "1.0"


def create_instance(c_instance):
    # Imported here so that reading VERSION never needs Live's own modules.
    from .surface import TikloSurface
    return TikloSurface(c_instance)
