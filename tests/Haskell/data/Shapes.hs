-- Classes with superclasses and default methods, explicit signatures (polymorphic recursion
-- included), instances with contexts, local polymorphism and mutual recursion.
module Shapes where

class Shape a where
    area :: a -> Double
    perimeter :: a -> Double
    describeShape :: a -> String
    describeShape x = "shape of area " ++ show (area x)

class Shape a => Solid a where
    volume :: a -> Double -> Double
    volume x h = area x * h

data Circle = Circle Double
data Rect = Rect Double Double

instance Shape Circle where
    area (Circle r) = pi * r * r
    perimeter (Circle r) = 2 * pi * r

instance Shape Rect where
    area (Rect w h) = w * h
    perimeter (Rect w h) = 2 * (w + h)
    describeShape r = "rectangle " ++ show (area r)

instance Solid Rect

totalArea xs = sum (map area xs)

data AnyShape = AnyCircle Circle | AnyRect Rect

shapeArea (AnyCircle c) = area c
shapeArea (AnyRect r) = area r

class Pretty a where
    pretty :: a -> String
    prettyList :: [a] -> String
    prettyList xs = "[" ++ concatMap pretty xs ++ "]"

instance Pretty Bool where
    pretty True = "yes"
    pretty False = "no"

instance Pretty a => Pretty [a] where
    pretty = prettyList

instance (Pretty a, Pretty b) => Pretty (a, b) where
    pretty (a, b) = "<" ++ pretty a ++ "," ++ pretty b ++ ">"

instance Pretty a => Pretty (Maybe a) where
    pretty Nothing = "-"
    pretty (Just x) = pretty x

prettyPairs xs ys = pretty (zip xs ys)

-- polymorphic recursion: needs the signature
data Nested a = Flat a | Nest (Nested [a])

depthN :: Nested a -> Int
depthN (Flat _) = 0
depthN (Nest n) = 1 + depthN n

-- mutual recursion
isEven 0 = True
isEven n = isOdd (n - 1)

isOdd 0 = False
isOdd n = isEven (n - 1)

-- local polymorphism
pairUp x y = let dup z = (z, z) in (dup x, dup y)

-- a signature less general than the inferred type
idInt :: Int -> Int
idInt x = x

-- a where-bound helper with a signature
rotate :: Int -> [a] -> [a]
rotate n xs = back ++ front
  where
    k :: Int
    k = n `mod` length xs
    (front, back) = splitAt k xs

compareBy f x y = compare (f x) (f y)

equalShows x y = show x == show y

class Monoid' a where
    mempty' :: a
    mappend' :: a -> a -> a

instance Monoid' [b] where
    mempty' = []
    mappend' = (++)

mconcat' xs = foldr mappend' mempty' xs

newtype Sum' = Sum' Int

instance Monoid' Sum' where
    mempty' = Sum' 0
    mappend' (Sum' a) (Sum' b) = Sum' (a + b)

getSum (Sum' n) = n

total xs = getSum (mconcat' (map Sum' xs))

applyAll fs x = map ($ x) fs

halves = map (/ 2)

negateAll = map negate

subtractOne = map (subtract 1)

sections = (map (2 ^) [1, 2, 3], map (^ 2) [1, 2, 3])

fromMaybe' d Nothing = d
fromMaybe' _ (Just x) = x

catMaybes' ms = [x | Just x <- ms]

conditional x
    | x > 0, even x = "positive even"
    | Just y <- lookup x table = y
    | otherwise = "other"
  where table = [(0, "zero"), (-1, "minus one")]
