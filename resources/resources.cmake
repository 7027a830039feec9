# Data compiled into Tiklo: tiklo_add_resource(NAME FILE [GZIP]).
tiklo_add_resource(live12Template resources/Live12Template.xml GZIP)
tiklo_add_resource(DisplayFont /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf)
