<?xml version="1.0" encoding="UTF-8"?>
<!-- Two buildings of wall and roof surfaces, without textures. The first
     repeats its wall polygon by reference in a solid, and its wall has an
     interior ring. -->
<core:CityModel xmlns:core="http://www.opengis.net/citygml/2.0" xmlns:bldg="http://www.opengis.net/citygml/building/2.0" xmlns:gen="http://www.opengis.net/citygml/generics/2.0" xmlns:gml="http://www.opengis.net/gml" xmlns:xlink="http://www.w3.org/1999/xlink">
  <gml:name>Block</gml:name>
  <gml:boundedBy>
    <gml:Envelope srsDimension="3">
      <gml:lowerCorner>0 0 0</gml:lowerCorner>
      <gml:upperCorner>110 8 5</gml:upperCorner>
    </gml:Envelope>
  </gml:boundedBy>
  <core:cityObjectMember>
    <bldg:Building gml:id="b1">
      <gml:name>House</gml:name>
      <gen:stringAttribute name="owner">
        <gen:value>city</gen:value>
      </gen:stringAttribute>
      <bldg:yearOfConstruction>1990</bldg:yearOfConstruction>
      <bldg:measuredHeight uom="m">5.0</bldg:measuredHeight>
      <bldg:storeysAboveGround>2</bldg:storeysAboveGround>
      <bldg:lod2Solid>
        <gml:Solid>
          <gml:exterior>
            <gml:CompositeSurface>
              <gml:surfaceMember xlink:href="#wall1"/>
            </gml:CompositeSurface>
          </gml:exterior>
        </gml:Solid>
      </bldg:lod2Solid>
      <bldg:boundedBy>
        <bldg:WallSurface gml:id="w1">
          <bldg:lod2MultiSurface>
            <gml:MultiSurface>
              <gml:surfaceMember>
                <gml:Polygon gml:id="wall1">
                  <gml:exterior>
                    <gml:LinearRing gml:id="wall1r">
                      <gml:posList srsDimension="3">0 0 0 10 0 0 10 0 5 0 0 5 0 0 0</gml:posList>
                    </gml:LinearRing>
                  </gml:exterior>
                  <gml:interior>
                    <gml:LinearRing gml:id="wall1h">
                      <gml:posList>2 0 1 4 0 1 4 0 3 2 0 3 2 0 1</gml:posList>
                    </gml:LinearRing>
                  </gml:interior>
                </gml:Polygon>
              </gml:surfaceMember>
            </gml:MultiSurface>
          </bldg:lod2MultiSurface>
        </bldg:WallSurface>
      </bldg:boundedBy>
      <bldg:boundedBy>
        <bldg:RoofSurface gml:id="r1">
          <bldg:lod2MultiSurface>
            <gml:MultiSurface>
              <gml:surfaceMember>
                <gml:Polygon gml:id="roof1">
                  <gml:exterior>
                    <gml:LinearRing gml:id="roof1r">
                      <gml:pos>0 0 5</gml:pos>
                      <gml:pos>10 0 5</gml:pos>
                      <gml:pos>10 8 5</gml:pos>
                      <gml:pos>0 8 5</gml:pos>
                      <gml:pos>0 0 5</gml:pos>
                    </gml:LinearRing>
                  </gml:exterior>
                </gml:Polygon>
              </gml:surfaceMember>
            </gml:MultiSurface>
          </bldg:lod2MultiSurface>
        </bldg:RoofSurface>
      </bldg:boundedBy>
    </bldg:Building>
  </core:cityObjectMember>
  <core:cityObjectMember>
    <bldg:Building gml:id="b2">
      <gml:name>Shed</gml:name>
      <bldg:boundedBy>
        <bldg:WallSurface gml:id="w2">
          <bldg:lod2MultiSurface>
            <gml:MultiSurface>
              <gml:surfaceMember>
                <gml:Polygon gml:id="wall2">
                  <gml:exterior>
                    <gml:LinearRing gml:id="wall2r">
                      <gml:posList srsDimension="3">100 4 0 110 4 0 110 4 3 100 4 3 100 4 0</gml:posList>
                    </gml:LinearRing>
                  </gml:exterior>
                </gml:Polygon>
              </gml:surfaceMember>
            </gml:MultiSurface>
          </bldg:lod2MultiSurface>
        </bldg:WallSurface>
      </bldg:boundedBy>
    </bldg:Building>
  </core:cityObjectMember>
</core:CityModel>
