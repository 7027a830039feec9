# Data compiled into Tiklo: tiklo_add_resource(NAME FILE [GZIP]).
